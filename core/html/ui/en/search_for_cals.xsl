<?xml version="1.0" encoding="UTF-8"?>
<!-- The calendar search: calendars found by name, id or owner, to subscribe to. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <nav class="searches">
          <a id="find-cals" class="search" data-view="search_for_cals" data-id="{//formdata/@id}" href="#">Calendars</a>
          <a id="find-components" class="search" data-view="search_for_components" data-id="{//formdata/@id}" href="#">Events and tasks</a>
          <a id="find-people" class="search" data-view="search_for_invite" data-id="{//formdata/@id}" href="#">People</a>
        </nav>
        <script>
          document.querySelectorAll("a.search").forEach(function(a) {
            a.href = "/command.shtml?view=" + a.dataset.view + ":main&amp;id=" + encodeURIComponent(a.dataset.id);
          });
        </script>
        <form class="dialog" id="search" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="search_for_cals"/>
          <label for="what">Find calendars</label>
          <input type="text" id="what" name="what"/>
          <select id="which" name="which">
            <option value="name,calid,primaryOwner">by name, id or owner</option>
            <option value="name">by name</option><option value="calid">by id</option><option value="primaryOwner">by owner</option>
          </select>
          <select id="how" name="how"><option value="0">containing the text</option><option value="1">exactly</option></select>
          <p><button type="submit" id="find" name="myaction" value="find">Find</button></p>
          <xsl:if test="//calsearchresults/nomatch"><p class="nomatch">No calendar found.</p></xsl:if>
          <ul class="results">
            <xsl:for-each select="//calsearchresults/searchresultcal">
              <li class="calendar" data-calid="{@id}">
                <label>
                  <input type="checkbox" id="calendar_{position()}" name="calendar_{position()}" value="{@id}">
                    <xsl:if test="@viewCommand"><xsl:attribute name="data-view"><xsl:value-of select="@viewCommand"/></xsl:attribute></xsl:if>
                  </input>
                  <span class="name"><xsl:value-of select="@name"/></span>
                  <xsl:text> </xsl:text><span class="calid"><xsl:value-of select="@id"/></span>
                  <xsl:text> </xsl:text><span class="owner"><xsl:value-of select="@owner"/></span>
                </label>
              </li>
            </xsl:for-each>
          </ul>
          <xsl:if test="//calsearchresults/searchresultcal"><p><button type="submit" id="subscribe" name="myaction" value="subscribe">Subscribe</button></p></xsl:if>
          <script>
            // A result names the calendar by its own id; the full id (a parent's id, ":" and
            // the own id) that a subscription takes is the one its view command carries.
            document.querySelectorAll("ul.results input[data-view]").forEach(function(box) {
              var calid = new URL(box.dataset.view, location.href).searchParams.get("calid");
              if (calid) box.value = calid;
            });
          </script>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
